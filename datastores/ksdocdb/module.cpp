// KSDOCDB in the desktop's module registry.
#include "ksdocdb.h"
#include "task.h"

namespace {

// Registers the library with its start and exit functions from a static object's constructor, so
// no other code has to call for it.
struct Registrar {
    Registrar() {
        kestro::modules::Builtin b;
        b.name = "KSDOCDB";
        b.file = "KSDOCDB.DLL";
        b.start = KSDOCDBLIBMAIN;
        b.exit = KSDOCDBWEP;
        b.imports = {"KSCORE", "KSDATA", "KSIMGIO"};
        b.description = "Fax document database";
        kestro::modules::register_builtin(std::move(b));
    }
} registrar;

} // namespace
