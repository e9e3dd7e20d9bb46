#include "kestro/vline.h"

namespace kestro::vline {

std::string virtual_port_path(int) {
    return {};
}
std::string control_socket_path() {
    return {};
}

} // namespace kestro::vline
