// The profile parser on arbitrary text: the text comes back unchanged, and a written value reads
// back as written while the rest of the file keeps its lines.
#include "../profile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kestro::profile::Ini ini(text);
    if (ini.text() != text) std::abort();
    const auto sections = ini.sections();
    for (const auto& s : sections) {
        auto keys = ini.keys(s);
        if (!keys) std::abort();
        for (const auto& k : *keys)
            if (!ini.get(s, k)) std::abort();
    }
    char buf[40];
    const int room = int(size % sizeof buf);
    const int n = kestro::profile::fill_list(sections, buf, room);
    if (room > 0 && (n < 0 || n >= room || buf[n] != '\0')) std::abort();
    const std::string sec = sections.empty() ? "New" : sections[size % sections.size()];
    if (sec.find_first_of("]\r\n") != std::string::npos) return 0;
    ini.set(sec, "FuzzKey", "a value");
    if (ini.get(sec, "fuzzkey") != "a value") std::abort();
    kestro::profile::Ini again(ini.text());
    if (again.get(sec, "FUZZKEY") != "a value") std::abort();
    again.erase_key(sec, "FuzzKey");
    again.erase_section(sec);
    kestro::profile::to_uint(text);
    return 0;
}
