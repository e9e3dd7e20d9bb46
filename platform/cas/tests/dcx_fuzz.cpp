// The manager's DCX reader on arbitrary files: refused or read, never a fault.
#include "internal.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/kestro-cas-fuzz-" + std::to_string(getpid()) + ".dcx";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::vector<kestro::cas::Page> pages;
    if (kestro::cas::read_dcx(path, pages))
        for (const auto& p : pages)
            if (p.rows.size() % kestro::cas::Page::kRowBytes) __builtin_trap();
    std::remove(path.c_str());
    return 0;
}
