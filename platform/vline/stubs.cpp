/*
 * The factories give back null and leave the port reference unchanged.
 */
#include "line_impl.h"
namespace kestro::vline {
std::unique_ptr<End> make_class2_modem(DtePort*&) {
    return nullptr;
}
std::unique_ptr<End> make_sendfax_modem(DtePort*&) {
    return nullptr;
}
} // namespace kestro::vline
