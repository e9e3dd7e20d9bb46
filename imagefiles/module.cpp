// KSIMGIO in the desktop's module registry.
#include "task.h"

namespace {

struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSIMGIO";
        b.file = "KSIMGIO.DLL";
        b.imports = {"KSCORE"};
        b.description = "Fax image files";
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
