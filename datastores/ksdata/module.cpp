// KSDATA in the desktop's module registry.
#include "task.h"

namespace {

struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSDATA";
        b.file = "KSDATA.DLL";
        b.imports = {};
        b.description = "Table layer";
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
