// The path mapper on arbitrary names: it never crashes and never hands out a host path outside
// the drive's root.
#include "kestro/host.h"
#include "kestro/testenv.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
// Kept for the whole run, so the root that results are compared with stays the same from input to
// input.
std::unique_ptr<kestro::test::TempHome> g_home;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_home = std::make_unique<kestro::test::TempHome>();
    std::string host;
    kestro::dos_to_host("C:\\", host);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Needed when inputs are run without the initializer, since g_home would still be null at c()
    // below.
    if (!g_home) LLVMFuzzerInitialize(nullptr, nullptr);
    // Built with its length, so NUL bytes in the input reach the mapper.
    const std::string dos(reinterpret_cast<const char*>(data), size);
    const std::string root = g_home->c();
    for (bool create : {false, true}) {
        std::string host;
        const int e = kestro::dos_to_host(dos, host, create);
        if (e != 0 && e != 2 && e != 3 && e != 5) std::abort();
        if (e == 0) {
            if (host.compare(0, root.size(), root) != 0) std::abort();
            // The prefix alone would also accept a sibling: with root "/h/c", "/h/cd/x" starts
            // with it too.
            if (host.size() > root.size() && host[root.size()] != '/') std::abort();
            if (host.find("/../") != std::string::npos || host.find('\0') != std::string::npos)
                std::abort();
            // The search for "/../" misses a path that ends in "/..".
            if (host.size() >= 3 && host.compare(host.size() - 3, 3, "/..") == 0) std::abort();
        }
    }
    return 0;
}
