// The OCR command parser on arbitrary text: a command either fails its form check or its
// parts rebuild a command of the same length; sent over a link, any input gives one of the
// link's results and no recognition starts without an image reader.
#include "ocr.h"

#include "kestro/host.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Home {
    Home() {
        const std::string dir =
            (std::filesystem::temp_directory_path() / "kestro-ocr-fuzz").string();
        std::filesystem::create_directories(dir + "/c");
        ::setenv("KESTRO_HOME", dir.c_str(), 1);
        kestro::reset_for_tests();
    }
} home;

bool known(int r) {
    switch (r) {
    case 0:
    case -9:
    case -17:
    case -101:
    case -102:
    case -103:
    case -115:
    case -119:
    case -120:
    case -121:
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kestro::ocr::Command c;
    const int parsed = kestro::ocr::parse_command(text, c);
    if (parsed != 0 && parsed != kestro::ocr::kSyntax) std::abort();
    if (parsed == 0) {
        if (text.size() > 255 || c.name.empty()) std::abort();
        size_t rebuilt = c.name.size() + 4;
        for (size_t i = 0; i < c.args.size(); ++i)
            rebuilt += c.args[i].size() + (i ? 1 : 0);
        if (c.quoted) rebuilt += 2;
        if (rebuilt != text.size()) std::abort();
    }
    if (OCRINITIATELINK() != 0) return 0;
    // The input and, split at its line ends, the commands it holds.
    const std::string line(text.c_str());
    const int r = OCRCOMMAND(line.c_str());
    if (!known(r)) std::abort();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string cmd = text.substr(start, end - start);
        if (!known(OCRCOMMAND(cmd.c_str()))) std::abort();
        start = end + 1;
    }
    OCRCLOSELINK();
    return 0;
}
