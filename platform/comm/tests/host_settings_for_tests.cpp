// Host settings for the tests until the kernel's are linked: <KESTRO_HOME>/kestro.conf.
#include "kestro/host.h"

#include <cstdlib>
#include <fstream>
#include <strings.h>

namespace kestro {

// With the variable unset the result is empty, and the settings are then looked for in
// "/kestro.conf".
std::string home() {
    const char* h = std::getenv("KESTRO_HOME");
    return h ? h : "";
}

std::string host_setting(std::string_view key, std::string_view fallback) {
    std::ifstream in(home() + "/kestro.conf");
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The '=' must stand exactly at the key's length, so "ab" does not match "abc=1". Case is
        // ignored and the first match wins.
        if (eq == key.size() && strncasecmp(line.c_str(), key.data(), key.size()) == 0)
            return line.substr(eq + 1);
    }
    return std::string(fallback);
}

} // namespace kestro
