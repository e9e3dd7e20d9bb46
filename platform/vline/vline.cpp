/*
 * Gives an empty path for whatever port number is asked.
 */
#include "kestro/vline.h"

namespace kestro::vline {

std::string virtual_port_path(int) {
    return {};
}

} // namespace kestro::vline
